Projected shadow on the receivers under a caster: the caster's blurred image (drawn over a
(1, 1, 1, 0) clear, so its alpha is the shadow's coverage) is projected down through
"projectedshadowmappingmatrix" and multiplied onto what lies below, darkening it by up to half.
The shadow camera draws into a render buffer, whose rows run from the camera's top down, so
v runs against the camera's up axis.

@OpenGL2.Vertex
#version 120
attribute vec4 vertex_position;
uniform mat4 entitymatrix;
uniform mat4 projectioncameramatrix;
uniform mat4 projectedshadowmappingmatrix;
varying vec2 uv;

void main()
{
	mat4 m = entitymatrix;
	m[0][3] = 0.0;
	m[1][3] = 0.0;
	m[2][3] = 0.0;
	m[3][3] = 1.0;
	vec4 world = m * vec4(vertex_position.xyz, 1.0);
	vec4 shadow = projectedshadowmappingmatrix * world;
	uv = vec2(0.5 + shadow.x, 0.5 - shadow.y);
	gl_Position = projectioncameramatrix * world;
}

@OpenGL2.Fragment
#version 120
uniform sampler2D texture0;
varying vec2 uv;

void main()
{
	float shade = 1.0 - 0.5 * texture2D(texture0, uv).a;
	gl_FragColor = vec4(shade, shade, shade, 1.0);
}

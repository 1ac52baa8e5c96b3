A cube map unwrapped by longitude (u, -180 to 180 degrees) and latitude (v, 90 to -90
degrees) over a 2D rectangle, tinted by the drawing colour.

@OpenGL2.Vertex
#version 120
attribute vec4 vertex_position;
uniform mat4 projectionmatrix;
uniform mat4 drawmatrix;
uniform vec2 offset;
uniform vec2 position[4];
uniform vec2 texcoords[4];
varying vec2 uv;

void main()
{
	int corner = int(vertex_position.x);
	vec2 p = position[corner] + offset;
	uv = texcoords[corner];
	gl_Position = projectionmatrix * drawmatrix * vec4(p, 0.0, 1.0);
}

@OpenGL2.Fragment
#version 120
uniform samplerCube texture0;
uniform vec4 drawcolor;
varying vec2 uv;

void main()
{
	const float pi = 3.14159265;
	float longitude = (uv.x * 2.0 - 1.0) * pi;
	float latitude = (0.5 - uv.y) * pi;
	vec3 direction = vec3(cos(latitude) * sin(longitude), sin(latitude), cos(latitude) * cos(longitude));
	gl_FragColor = textureCube(texture0, direction) * drawcolor;
}

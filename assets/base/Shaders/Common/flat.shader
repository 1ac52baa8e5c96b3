Unlit: vertex colour times instance colour. The instance colour already is the material's
diffuse colour where this shader is used, so "materialcolordiffuse" is not read.

@OpenGL2.Vertex
#version 120
attribute vec4 vertex_position;
attribute vec4 vertex_color;
uniform mat4 entitymatrix;
uniform mat4 projectioncameramatrix;
varying vec4 color;

void main()
{
	mat4 m = entitymatrix;
	vec4 instancecolor = vec4(m[0][3], m[1][3], m[2][3], m[3][3]);
	m[0][3] = 0.0;
	m[1][3] = 0.0;
	m[2][3] = 0.0;
	m[3][3] = 1.0;
	color = vertex_color * instancecolor;
	gl_Position = projectioncameramatrix * (m * vec4(vertex_position.xyz, 1.0));
}

@OpenGL2.Fragment
#version 120
varying vec4 color;

void main()
{
	gl_FragColor = color;
}
